// The shadow passes write depth only.
void main() {}
