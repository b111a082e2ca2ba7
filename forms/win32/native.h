#pragma once

// The windows behind the form layer's objects, for this back end's own test
// driver.

#include "forms/forms.h"

#include <windows.h>

namespace forms::win32 {

HWND WindowOf(const TForm &form);
HWND WindowOf(const TControl &control);

} // namespace forms::win32
