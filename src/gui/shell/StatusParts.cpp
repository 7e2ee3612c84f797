#include "gui/shell/StatusParts.h"

#include <QHBoxLayout>
#include <QLabel>

namespace velmora {

StatusParts::StatusParts(const QList<int>& widths, QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int k = 0; k < widths.size(); ++k) {
        auto* part = new QLabel(this);
        part->setObjectName(QStringLiteral("part%1").arg(k));
        // at least the given width, wider when a text needs it: nothing is cut
        part->setMinimumWidth(widths[k]);
        part->setFrameShape(QFrame::Panel);
        part->setFrameShadow(QFrame::Sunken);
        part->setContentsMargins(2, 0, 2, 0);
        layout->addWidget(part);
        m_parts << part;
    }
    layout->addStretch(1);
}

QString StatusParts::partText(int part) const {
    return part >= 0 && part < m_parts.size() ? m_parts[part]->text() : QString();
}

void StatusParts::setPartText(int part, const QString& text) {
    if (part >= 0 && part < m_parts.size())
        m_parts[part]->setText(text);
}

} // namespace velmora
