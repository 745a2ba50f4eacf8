/* What the co2dta libraries show their callers. They are built with hidden
   visibility, so that a shared library exports its interface alone: every
   class and function of the installed headers that a caller may use is
   marked CO2DTA_API. C and C++ alike. */
#pragma once

#if defined(__GNUC__)
#define CO2DTA_API __attribute__((visibility("default")))
#else
#define CO2DTA_API
#endif
