// The picture unchanged: drawn once so that later passes read it cheaply.
vec4 dupeSource(Sample s) { return s; }
