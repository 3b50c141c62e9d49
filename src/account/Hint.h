#pragma once

#include "toolkit/MessageBox.h"

// The account windows' warnings: OK, warning icon, title "提示".
inline void showHint(QWidget* owner, const QString& text)
{
    toolkit::MessageBox::show(owner, text, toolkit::Buttons::Ok, toolkit::Icon::Warning, QStringLiteral("提示"));
}
