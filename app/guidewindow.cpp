/*
 * Finds the user's guide as a Markdown file on disk and shows it in a text browser window that
 * belongs to a parent widget. open() first looks for a window already under the parent and
 * searches the disk when there is none; that search puts the wanted language before the order of
 * the folders. Once built, the window refits its pictures when the viewport is resized or another
 * document is loaded, working from natural sizes that it remembers by picture name. Closing
 * deletes the window, so a later open() searches again in the language current at that time.
 */
#include "app/guidewindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/messagebox.h"
#include "app/winplace.h"

namespace
{
// The object name is how of() finds the window among the parent's children, so no pointer has to
// be kept here or cleared when the window closes.
const char kGuideWindowName[] = "userGuide";

QString fileName(i18n::Language language)
{
    return language == i18n::Language::English ? QStringLiteral("guide_en.md")
                                               : QStringLiteral("guide.md");
}

// The guide's first heading names the window, so the caption says which guide is shown.
QString firstHeading(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Only a top-level heading matches: "## Wiring" fails because the second character has to be a
    // space. An unreadable file or one without such a heading gives an empty string, and the
    // constructor then uses a general title.
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1String("# ")))
            return line.mid(2).trimmed();
    }
    return {};
}
} // namespace

QStringList GuideWindow::searchFolders()
{
    // cleanPath resolves the ".." in the text of the path, so /opt/x/bin/../share becomes
    // /opt/x/share. Without it two spellings of one folder would both survive removeDuplicates.
    QStringList folders{QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                        QStringLiteral("/../share/doc/tqm5516")),
                        QDir::cleanPath(QStringLiteral(TQM_GUIDE_DIR))};
    folders.removeDuplicates();
    return folders;
}

QString GuideWindow::guideFile(i18n::Language language)
{
    const i18n::Language other =
        language == i18n::Language::English ? i18n::Language::Chinese : i18n::Language::English;
    // The language is the outer loop, so a guide in the wanted language in the last folder still
    // wins over the other language's guide in the first.
    for (const i18n::Language wanted : {language, other}) {
        for (const QString &folder : searchFolders()) {
            const QString path = folder + u'/' + fileName(wanted);
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return {};
}

GuideWindow::GuideWindow(const QString &file, QWidget *parent)
    : QWidget(parent, Qt::Window), m_file(file)
{
    setObjectName(QLatin1String(kGuideWindowName));
    setAttribute(Qt::WA_DeleteOnClose);
    const QString heading = firstHeading(file);
    setWindowTitle(heading.isEmpty() ? tr("使用说明") : heading);

    m_browser = new QTextBrowser(this);
    m_browser->setOpenExternalLinks(true);
    // Pictures and the other language's guide are named relative to the guide's folder.
    m_browser->setSearchPaths({QFileInfo(file).absolutePath()});
    m_browser->setSource(QUrl::fromLocalFile(file), QTextDocument::MarkdownResource);
    m_browser->document()->setUndoRedoEnabled(false);
    // The viewport is watched rather than the window because its width already leaves out the
    // frame and a visible scroll bar.
    m_browser->viewport()->installEventFilter(this);
    // Connected after the first setSource, so this serves documents reached later through links,
    // while the first guide is fitted by the viewport's resize. The sizes are dropped because the
    // same relative name can mean another picture in the new document. Undo stays off so that the
    // format changes of each fit are not recorded.
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        m_pictureSizes.clear();
        m_browser->document()->setUndoRedoEnabled(false);
        fitPictures();
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    // Fits a 1366 x 768 screen with its panels, and smaller ones when shown; it can be resized.
    resize(900, 640);
    fitOnScreenWhenShown(this);
}

bool GuideWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_browser->viewport() && event->type() == QEvent::Resize)
        fitPictures();
    return QWidget::eventFilter(watched, event);
}

void GuideWindow::fitPictures()
{
    QTextDocument *document = m_browser->document();
    // A little less than the text width: a picture exactly as wide still overflowed by a few px.
    const qreal room = m_browser->viewport()->width() - 2 * document->documentMargin() - 16;
    // Before the layout has settled the room can be tiny or negative; the pictures then keep the
    // size they have.
    if (room < 100)
        return;
    struct Change {
        int position;
        int length;
        QTextImageFormat format;
    };
    // The changes are collected first and applied after the walk, since setting a format can split
    // or merge fragments under the iterators.
    QList<Change> changes;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            // The natural size comes from the picture itself, as the width in the format may be
            // one set by an earlier fit, and a picture scaled from that could not grow again. An
            // undecodable picture is remembered with an empty size and left alone.
            if (!m_pictureSizes.contains(format.name())) {
                const QVariant data =
                    document->resource(QTextDocument::ImageResource, QUrl(format.name()));
                QImage image;
                if (data.typeId() == QMetaType::QImage)
                    image = data.value<QImage>();
                else if (data.typeId() == QMetaType::QPixmap)
                    image = data.value<QPixmap>().toImage();
                else if (data.typeId() == QMetaType::QByteArray)
                    image = QImage::fromData(data.toByteArray());
                m_pictureSizes.insert(format.name(), image.size());
            }
            const QSize natural = m_pictureSizes.value(format.name());
            if (natural.isEmpty())
                continue;
            const qreal width = std::min<qreal>(natural.width(), room);
            if (format.width() == width)
                continue;
            // A picture of 1200 x 600 with room for 876 becomes 876 x 438; one narrower than the
            // room keeps its own size.
            format.setWidth(width);
            format.setHeight(natural.height() * width / natural.width());
            changes.append({fragment.position(), fragment.length(), format});
        }
    }
    QTextCursor cursor(document);
    for (const Change &change : std::as_const(changes)) {
        // The first call drops any selection and sets the anchor, the second extends it over the
        // fragment. Formats do not change the text's length, so the later positions stay valid.
        cursor.setPosition(change.position);
        cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.format);
    }
}

GuideWindow *GuideWindow::of(QWidget *parent)
{
    // The parent must not be null. Only direct children count, so a guide opened under a nested
    // widget is not taken for this one.
    return parent->findChild<GuideWindow *>(QLatin1String(kGuideWindowName),
                                            Qt::FindDirectChildrenOnly);
}

void GuideWindow::open(QWidget *parent)
{
    GuideWindow *window = of(parent);
    if (!window) {
        const QString file = guideFile(i18n::current());
        if (file.isEmpty()) {
            QStringList places;
            for (const QString &folder : searchFolders())
                places << QDir::toNativeSeparators(folder + u'/' + fileName(i18n::current()));
            showMessage(parent, tr("找不到使用说明: %1").arg(places.join(QStringLiteral(", "))),
                        QMessageBox::Warning);
            return;
        }
        window = new GuideWindow(file, parent);
    }
    window->show();
    window->raise();
    window->activateWindow();
}
