// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// The evaluator window's tests: the window shown, its picture dialog answering from a list, and
// the mouse driven on its view.

#include "EvaluatorWindow.h"

#include "testing/RecordingErrorBox.h"

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace merivon
{

// Answers the picture dialog from a list; nothing means the user cancelled.
class AnsweringDialog : public platform::OpenFileDialog
{
public:
    std::vector<std::optional<std::string>> Answers;
    std::size_t Asked = 0;
    std::optional<std::string> Choose() override
    {
        const std::size_t at = Asked++;
        return at < Answers.size() ? Answers[at] : std::nullopt;
    }
};

class Evaluator : public ::testing::Test
{
protected:
    explicit Evaluator(Variant variant = TitledVariant) : form(variant)
    {
        auto d = std::make_unique<AnsweringDialog>();
        dialog = d.get();
        form.PictureDialog = std::move(d);
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    // An 8-bit grey picture whose grey level at (x, y) is level(x, y), saved as a bitmap file.
    std::string GreyPicture(int w, int h, const std::function<int(int, int)>& level)
    {
        QImage image(w, h, QImage::Format_Indexed8);
        QList<QRgb> ramp;
        for (int i = 0; i < 256; ++i)
            ramp.append(qRgb(i, i, i));
        image.setColorTable(ramp);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, static_cast<uint>(level(x, y)));
        const QString path = dir.filePath(QString("picture%1.bmp").arg(++pictures));
        EXPECT_TRUE(image.save(path, "BMP"));
        return path.toStdString();
    }

    void Load(const std::string& path)
    {
        dialog->Answers.push_back(path);
        form.Button1->click();
    }

    void Press(int x, int y, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mousePress(form.Image1, b, {}, QPoint(x, y));
        held = true;
    }
    // QTest moves the real cursor when no button is held, which reaches the view only some time
    // later; a hover move is therefore sent to the view the way QTest sends a drag move.
    void Move(int x, int y)
    {
        const QPoint p(x, y);
        if (QApplication::mouseButtons() != Qt::NoButton || held)
        {
            QTest::mouseMove(form.Image1, p);
            return;
        }
        QMouseEvent hover(QEvent::MouseMove, p, form.Image1->mapToGlobal(p), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(form.Image1, &hover);
    }
    void Release(int x, int y, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseRelease(form.Image1, b, {}, QPoint(x, y));
        held = false;
    }
    void Drag(int x0, int y0, int x1, int y1)
    {
        Move(x0, y0);
        Press(x0, y0);
        Move((x0 + x1) / 2, (y0 + y1) / 2);
        Move(x1, y1);
        Release(x1, y1);
    }
    QString Text(QLineEdit* e) const { return e->text(); }

    testdata::RecordingErrorBox errors;
    QTemporaryDir dir;
    int pictures = 0;
    bool held = false;
    TForm1 form;
    AnsweringDialog* dialog = nullptr;
};

} // namespace merivon
