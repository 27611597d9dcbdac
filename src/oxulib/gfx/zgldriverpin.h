#pragma once
// The GL driver is unloaded when the window goes; the leaks it keeps until
// exit would then be reported against an unknown module, out of reach of the
// leak checker's suppressions. Pinning the driver's libraries keeps them
// mapped until the process ends. Call once a GL context exists.

void zglPinDriverLibraries();
