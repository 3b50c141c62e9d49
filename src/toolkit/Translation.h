#pragma once

namespace toolkit {

// Qt's own texts (standard buttons, file dialogs) in Simplified Chinese, as the rest of the
// interface is, and dates, sizes and numbers in the Chinese locale, whatever the system's
// locale. Returns false when the translation is not installed.
bool installChineseTranslation();

} // namespace toolkit
