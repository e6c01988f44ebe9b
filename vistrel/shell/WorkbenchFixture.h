// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// The workbench window's tests: the window shown, its picture dialogs answering from a script.

#include "WorkbenchWindow.h"

#include "testing/RecordingErrorBox.h"
#include "testing/TestData.h"
#include "testing/TestFolder.h"
#include "vistrel/export/ColmapModelText.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vistrel
{

class ScriptedDialog : public platform::OpenFileDialog
{
public:
    std::optional<std::string> Choose() override
    {
        ++Asked;
        if (Answers.empty())
            return std::nullopt;
        auto answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    std::deque<std::optional<std::string>> Answers;
    int Asked = 0;
};

inline std::string View(int k)
{
    return testdata::Samples("triplet-temple/view" + std::to_string(k) + ".bmp");
}

class Workbench : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form = std::make_unique<TForm1>();
        auto first = std::make_unique<ScriptedDialog>();
        auto second = std::make_unique<ScriptedDialog>();
        dialog1 = first.get();
        dialog2 = second.get();
        form->OpenPictureDialog1 = std::move(first);
        form->OpenPictureDialog2 = std::move(second);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void OpenLeft(std::optional<std::string> file)
    {
        dialog1->Answers.push_back(std::move(file));
        QTest::mouseClick(form->OpenLeftBtn, Qt::LeftButton);
    }
    void OpenRight(std::optional<std::string> file)
    {
        dialog2->Answers.push_back(std::move(file));
        QTest::mouseClick(form->OpenRightBtn, Qt::LeftButton);
    }
    static void Tick(QAbstractButton* box)
    {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
    void ChooseRight(int index)
    {
        form->ImageRCBox->setCurrentIndex(index);
        emit form->ImageRCBox->activated(index);
    }
    void Focus(QWidget* edit)
    {
        QFocusEvent event(QEvent::FocusIn);
        QApplication::sendEvent(edit, &event);
    }
    // The model the export writes into dir, the folder dialog answering ask.
    colmaptext::Model Export(ScriptedDialog& ask, const std::string& dir)
    {
        ask.Answers.push_back(dir);
        QTest::mouseClick(form->ExportBtn, Qt::LeftButton);
        EXPECT_TRUE(Errors().empty()) << Errors().front().toStdString();
        return colmaptext::Read(testfolder::Read(dir + "/cameras.txt"),
                                testfolder::Read(dir + "/images.txt"),
                                testfolder::Read(dir + "/points3D.txt"));
    }
    QStringList Memo() const { return form->Memo1->toPlainText().split('\n'); }
    std::vector<QString> Errors() const { return errors.Messages; }
    const platform::Picture& Left() const { return form->Image1->Canvas().Image; }
    const platform::Picture& Right() const { return form->Image2->Canvas().Image; }

    testdata::RecordingErrorBox errors;
    std::unique_ptr<TForm1> form;
    ScriptedDialog* dialog1 = nullptr;
    ScriptedDialog* dialog2 = nullptr;
};

} // namespace vistrel
