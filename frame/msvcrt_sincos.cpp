// Windows only: the plug-ins' sine and cosine from the C library they import, msvcrt.dll, like every other C library
// function they call. Without this file, mingw-w64 links its own static sin, cos and sincos, which use the x87
// FSINCOS instruction: its reduction by a 66-bit pi puts values next to the zeros of the sine and for angles past
// 2^63 far from the true ones (docs/numerics.md has the measurement). Defined here, these names are taken before the
// run-time library's; each calls the DLL's function through the module's import table (__imp_sin, __imp_cos).
// Built with -fno-builtin: the bodies must stay calls through the table.
extern "C" {

extern double (*__imp_sin)(double);
extern double (*__imp_cos)(double);

double sin(double x) { return __imp_sin(x); }
double cos(double x) { return __imp_cos(x); }
void sincos(double x, double* s, double* c) {
    *s = __imp_sin(x);
    *c = __imp_cos(x);
}

}  // extern "C"
