#pragma once
// PictureBox: shows a picture held as the bytes of an image file (PNG, JPEG, BMP, …), scaled
// to fit and centred, or its caption ("[Resim]") when there is none or the bytes are not an
// image.
#include <QByteArray>
#include <QImage>
#include <QWidget>

namespace kalvo::ui {

class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(const QString& caption, QWidget* parent = nullptr);

    void setPicture(const QByteArray& bytes);
    const QByteArray& picture() const { return m_bytes; }
    bool hasImage() const { return !m_image.isNull(); }
    QString caption() const { return m_caption; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
    QByteArray m_bytes;
    QImage m_image;
};

} // namespace kalvo::ui
