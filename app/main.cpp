// tavrin: the desktop application. The main window and its panels are built
// on top of the model libraries; until they land the program starts its Qt
// application object and ends at once.
#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrin"));
    QApplication::setApplicationVersion(QStringLiteral(TAVRIN_VERSION));
    return 0;
}
