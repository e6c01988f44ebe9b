// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The keypad summary of the 3D graph, opened from its properties window.
class TGG3DHelp : public QWidget
{
    Q_OBJECT

public:
    explicit TGG3DHelp(QWidget* owner);

    QPushButton* OKButton;
    QPlainTextEdit* Memo1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QPlainTextEdit* Memo2;

    void OKButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
