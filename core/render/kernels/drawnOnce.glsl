// The picture unchanged, drawn into a pass of its own (see drawnOnce).
vec4 drawnOnce(Sample s) { return s; }
