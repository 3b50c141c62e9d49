#include "forlock.h"

using namespace Qt::StringLiterals;

forlock::forlock()
{
    setWindowTitle(u"Quillory文件夹保险锁"_s);
}
