// The baseline for start-up and memory: the least a Qt program does to show a
// frameless, translucent, always-on-top window of the overlay's size.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setStyleSheet(QStringLiteral("background: rgba(30, 30, 30, 220); color: #e0e0e0;"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Minimal overlay"), &window));
    window.resize(700, 740);
    window.show();
    return app.exec();
}
