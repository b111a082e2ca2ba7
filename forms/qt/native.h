#pragma once

// The Qt widgets behind the form layer's objects, for this back end's own
// test driver.

#include "forms/forms.h"

class QApplication;
class QWidget;

namespace forms::qt {

QWidget *WidgetOf(const TForm &form);
QWidget *WidgetOf(const TControl &control);

} // namespace forms::qt
