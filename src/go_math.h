// Go's math.Log and math.Exp, bit for bit as Debian's Go 1.19 computes them
// on x86-64 (its assembly versions, Exp on the FMA path that every x86-64
// processor with AVX and FMA takes). gofmt decides where a column of
// key-value lines breaks from a geometric mean taken with these two, and
// keys whose sizes stand exactly at its threshold fall either side of it by
// the last bit of their results.
#pragma once

double goLog(double x);
double goExp(double x);
