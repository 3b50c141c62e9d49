#pragma once

#include "platform/Catalogue.h"

#include <memory>

namespace mconn {

inline const QString kUnreachableMessage = QStringLiteral("网络连接失败，请检查网络配置是否完好！");

// The connection string of the deployment's catalogue.
QString catalogueConnectionString();

// Opens conn (creating it when there is none) unless it is open already. When the catalogue
// cannot be reached it tells the user and ends the program; the result is then false and the
// caller must stop at once.
bool OpenCatalogue(std::unique_ptr<catalogue::Connection>& conn);

} // namespace mconn
