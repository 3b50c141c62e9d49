#include "FrmUpDate.h"

using namespace Qt::StringLiterals;

FrmUpDate::FrmUpDate()
{
    setWindowTitle(u"在线升级"_s);
}
