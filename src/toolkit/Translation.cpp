#include "Translation.h"

#include "platform/Logging.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace toolkit {

namespace {

// Texts of Qt 6 that the Chinese catalogue of this Qt does not carry yet: the file dialog's
// type column names a folder with them.
class NewerQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        if (qstrcmp(source, "Folder") == 0)
            return QStringLiteral("文件夹");
        if (qstrcmp(source, "Drive") == 0)
            return QStringLiteral("驱动器");
        if (qstrcmp(source, "Alias") == 0 || qstrcmp(source, "Shortcut") == 0)
            return QStringLiteral("快捷方式");
        if (qstrcmp(source, "Unknown") == 0)
            return QStringLiteral("未知");
        return {};
    }
};

} // namespace

bool installChineseTranslation()
{
    static QTranslator* translator = nullptr;
    if (translator)
        return true;
    // Dates, sizes and numbers (the file dialog's among them) in Chinese too, whatever the
    // system's locale says.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto* loaded = new QTranslator(QCoreApplication::instance());
    if (!loaded->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qCWarning(lcWindows) << "Qt's Chinese translation is not installed (qt6-translations-l10n)";
        delete loaded;
        return false;
    }
    QCoreApplication::installTranslator(loaded);
    QCoreApplication::installTranslator(new NewerQtTexts(QCoreApplication::instance()));
    translator = loaded;
    return true;
}

} // namespace toolkit
