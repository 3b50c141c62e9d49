#pragma once

#include "platform/Windows.h"

// The main window.
class Formwl : public toolkit::Form {
    Q_OBJECT
public:
    Formwl();
};
