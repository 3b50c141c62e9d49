#include "Formwl.h"

using namespace Qt::StringLiterals;

Formwl::Formwl()
{
    setWindowTitle(u"QuilloryBOX"_s);
}
