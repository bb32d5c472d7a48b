// The program's help: the Qt help file named after the help file of the
// program (gHelpFile, "Orvanta.hlp": "Orvanta.qch" beside it in the program
// folder, else beside the program itself), shown in the help window with its
// contents, index and full-text search. Every window's help topic number is a
// topic of the file ("topic<number>"); topic 0 is the overview.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace orv {

// The topic of the help window itself: how to move about in the help.
constexpr int kHelpWindowHelpTopic = 1190;

// The help file in use; empty when there is none.
QString HelpDocumentationPath();
// The address of a topic in the help file; empty when the file or the topic
// is missing.
QUrl HelpTopicUrl(int topic);
// Opens the help at the topic (a missing topic opens the overview and is
// logged); when the help file is missing, says so.
void ShowHelpTopic(int topic);
// How the topic is shown (the help window unless set otherwise).
void SetHelpOpener(std::function<bool(const QUrl&)> opener);

}  // namespace orv
