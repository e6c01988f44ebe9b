// SPDX-License-Identifier: BSD-3-Clause
#include "G3DHelp.h"

#include "platform/qt/ErrorBox.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace
{

QPlainTextEdit* ReadOnlyMemo(QWidget* parent, const char* name, const QString& text)
{
    auto* memo = new QPlainTextEdit(text, parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setReadOnly(true);
    memo->setFrameShape(QFrame::NoFrame);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setFocusPolicy(Qt::NoFocus);
    memo->document()->setDocumentMargin(2);
    QPalette palette = memo->palette();
    palette.setColor(QPalette::Base, parent->palette().color(QPalette::Window));
    memo->setPalette(palette);
    return memo;
}

QLabel* Heading(QWidget* parent, const char* name, const QString& text, bool bold)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    if (bold)
    {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

} // namespace

TGG3DHelp::TGG3DHelp(QWidget* owner) : QWidget(owner, Qt::Tool)
{
    setObjectName(QStringLiteral("G3DHelp"));
    setWindowTitle(QStringLiteral("3D Graph Help"));
    setFixedSize(248, 227);
    // A narrow face keeps the keypad lines within the small window.
    QFont small = font();
    small.setFamilies(
        {QStringLiteral("Liberation Sans Narrow"), QStringLiteral("DejaVu Sans Condensed")});
    small.setPointSize(8);
    setFont(small);

    Label1 = Heading(this, "Label1", QStringLiteral("Numeric keypad usage:"), true);
    Label1->setGeometry(6, 2, 236, 15);
    Memo1 =
        ReadOnlyMemo(this, "Memo1",
                     QStringLiteral("Rotate:     X - <7>,<9>      Y - <4>,<6>      Z - <1>,<3>\n"
                                    "Invert:     X - <8>             Y - <5>             Z - <2>\n"
                                    "Shift: <Ctrl> + X - <7>,<9>  Y - <4>,<6>  Z - <1>,<3>\n"
                                    "Zoom: <+>,<->\n"
                                    "Use <Alt> for smaller step.\n"
                                    "Reset: <*>,  Fill: </>, TickCorner <.>"));
    Memo1->setGeometry(2, 17, 244, 118);
    Label2 = Heading(this, "Label2", QStringLiteral("Hints:"), true);
    Label2->setGeometry(6, 137, 236, 15);
    Label3 = Heading(this, "Label3",
                     QStringLiteral("Click on X, Y or Z label to change axis color."), false);
    Label3->setGeometry(6, 153, 240, 15);
    Memo2 = ReadOnlyMemo(this, "Memo2",
                         QStringLiteral("Right click on rotation arrow to rotate with smaller \n"
                                        "step."));
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo2->setGeometry(2, 168, 244, 32);
    OKButton = new QPushButton(QStringLiteral("Ok"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    OKButton->setGeometry(86, 202, 75, 22);
    connect(OKButton, &QPushButton::clicked, this,
            [this] { platform::RunHandler([this] { OKButtonClick(); }); });
}

void TGG3DHelp::OKButtonClick()
{
    hide();
}

void TGG3DHelp::showEvent(QShowEvent* event)
{
    // Centred on the window that owns it.
    if (QWidget* owner = parentWidget())
    {
        const QRect frame = owner->window()->frameGeometry();
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
    QWidget::showEvent(event);
}

void TGG3DHelp::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        OKButton->click(); // the default button
    else
        QWidget::keyPressEvent(event);
}
