#include "Logging.h"

Q_LOGGING_CATEGORY(lcSettings, "quillory.settings")
Q_LOGGING_CATEGORY(lcCatalogue, "quillory.catalogue")
Q_LOGGING_CATEGORY(lcStartup, "quillory.startup")
Q_LOGGING_CATEGORY(lcWindows, "quillory.windows")
Q_LOGGING_CATEGORY(lcTransfer, "quillory.transfer")
Q_LOGGING_CATEGORY(lcUpdate, "quillory.update")
