#pragma once

#include "platform/Windows.h"

// The folder lock window.
class forlock : public toolkit::Form {
    Q_OBJECT
public:
    forlock();
};
