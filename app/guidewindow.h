#pragma once

#include <QHash>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "i18n/language.h"

class QTextBrowser;

// 帮助 → 使用说明: the user's guide in the program's language, drawn by the program itself
// (Markdown in a text browser), so that a machine with no viewer for .md files shows it too.
class GuideWindow : public QWidget
{
    Q_OBJECT
public:
    // The folders searched for the guide, first match wins: ../share/doc/tqm5516 beside the
    // executable (where the package and the build tree put it, whatever the prefix), then the
    // folder of the build's install prefix.
    static QStringList searchFolders();

    // The guide's file for language, or the other language's where that one is missing; empty
    // when neither is in any of the folders.
    static QString guideFile(i18n::Language language);

    // Shows the one guide window of parent (made on first use), or tells that there is none.
    static void open(QWidget *parent);

    // The window of parent opened by open(), nullptr before.
    static GuideWindow *of(QWidget *parent);

    QTextBrowser *browser() const { return m_browser; }
    QString file() const { return m_file; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    GuideWindow(const QString &file, QWidget *parent);
    // Pictures wider than the text's room are drawn narrower, so no line scrolls sideways.
    void fitPictures();

    QTextBrowser *m_browser = nullptr;
    QString m_file;
    QHash<QString, QSize> m_pictureSizes; // as the files are, by name in the guide
};
