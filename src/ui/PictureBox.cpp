/*
 * Keeps the bytes given to setPicture together with an image decoded from them. paintEvent draws
 * that image centred in a 4-pixel inset, shrunk but never enlarged, or else the caption in the
 * placeholder colour.
 */
#include "ui/PictureBox.h"

#include <QPainter>

namespace kalvo::ui {

PictureBox::PictureBox(const QString& caption, QWidget* parent) : QWidget(parent), m_caption(caption) {
    setMinimumSize(120, 90);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

void PictureBox::setPicture(const QByteArray& bytes) {
    m_bytes = bytes;
    // Bytes that QImage cannot read also give a null image, so the caption shows while picture()
    // still returns those bytes.
    m_image = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = rect().adjusted(4, 4, -4, -4);
    if (m_image.isNull()) {
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(area, Qt::AlignCenter, m_caption);
        return;
    }
    QSize size = m_image.size();
    // Only shrinks: a 50×40 image in a 200×150 area stays 50×40.
    if (size.width() > area.width() || size.height() > area.height()) {
        size.scale(area.size(), Qt::KeepAspectRatio);
    }
    QRect target(QPoint(0, 0), size);
    target.moveCenter(area.center());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_image);
}

} // namespace kalvo::ui
