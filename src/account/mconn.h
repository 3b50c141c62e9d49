#pragma once

#include "qjhs.h"

class QWidget;

namespace mconn {

inline const QString kUnreachableMessage = QStringLiteral("网络连接失败，请检查网络配置是否完好！");

// Makes sure the session's catalogue is open. When it cannot be reached the user is told (a box
// owned by the asking window) and the program ends; the result is then false and the caller must
// stop at once.
bool OpenCatalogue(QWidget* owner, qjhs::Session& session);

} // namespace mconn
