// The static binary loads no code at run time. ICU's common library can load
// plugins through dlopen, which this program never enables; the link sends
// that reference here (--wrap=dlopen), so the C library's loader, which a
// static program cannot use anyway, is never called.
extern "C" void* __wrap_dlopen(const char*, int) { return nullptr; }
