#pragma once

#include <dlfcn.h>

// Xvfb without a window manager answers some of a panel's property requests
// with errors that a desktop never sees, and Xlib's default handler ends the
// process on the first. The framework loads Xlib at run time, and so does
// this: the handler it sets is that library's.
inline void ignoreXErrors()
{
    if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
    }
}
