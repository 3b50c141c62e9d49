#pragma once

#include "platform/Windows.h"

// The online update window.
class FrmUpDate : public toolkit::Form {
    Q_OBJECT
public:
    FrmUpDate();
};
