#include "gui/mail/body_view.h"

namespace gui {

NoResourceDocument::NoResourceDocument(QObject* parent)
    : QTextDocument(parent)
{
    // A provider answering nothing keeps an application-wide default provider out as well.
    setResourceProvider([](const QUrl&) { return QVariant(); });
}

QVariant NoResourceDocument::loadResource(int, const QUrl&)
{
    ++m_refused;
    return QVariant();
}

BodyView::BodyView(QWidget* parent)
    : QTextEdit(parent)
    , m_document(new NoResourceDocument(this))
{
    setDocument(m_document);
    setReadOnly(true);
    setAcceptRichText(false);
}

QVariant BodyView::loadResource(int, const QUrl&)
{
    return QVariant();
}

} // namespace gui
