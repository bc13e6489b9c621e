#pragma once

#include <cstdlib>

// setenv, which Windows spells _putenv_s (the tests' own environment only).
inline void setEnvironment (const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s (name, value);
#else
    setenv (name, value, 1);
#endif
}
