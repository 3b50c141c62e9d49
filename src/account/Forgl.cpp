#include "Forgl.h"

using namespace Qt::StringLiterals;

Forgl::Forgl()
{
    setWindowTitle(u"用户注册"_s);
}
