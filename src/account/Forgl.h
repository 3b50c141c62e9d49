#pragma once

#include "platform/Windows.h"

// Registration of a new account.
class Forgl : public toolkit::Form {
    Q_OBJECT
public:
    Forgl();
};
