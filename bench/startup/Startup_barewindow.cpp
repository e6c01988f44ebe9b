// SPDX-License-Identifier: BSD-3-Clause
// The yardstick of the workbench's start-up: a bare Qt window holding one QOpenGLWidget.
#include <QApplication>
#include <QMainWindow>
#include <QOpenGLWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QOpenGLWidget);
    window.resize(640, 480);
    window.show();
    return QApplication::exec();
}
