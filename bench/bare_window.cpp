// The reference of the start benchmark: a bare Qt Widgets window of the given size, started as
// the client is; with "label", it shows one line of Chinese text, as every window of the client
// does, and so loads the fonts the client needs.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    if (arguments.size() >= 3)
        window.setFixedSize(arguments.at(1).toInt(), arguments.at(2).toInt());
    if (arguments.size() >= 4 && arguments.at(3) == QStringLiteral("label"))
        (new QLabel(QStringLiteral("用  户"), &window))->move(32, 32);
    window.show();
    return QApplication::exec();
}
