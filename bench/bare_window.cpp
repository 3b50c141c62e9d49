// The reference of the start benchmark: a bare Qt Widgets window of the given size, started as
// the client is.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    if (arguments.size() >= 3)
        window.setFixedSize(arguments.at(1).toInt(), arguments.at(2).toInt());
    window.show();
    return QApplication::exec();
}
