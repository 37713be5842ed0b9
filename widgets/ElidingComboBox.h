// A drop-down list whose chosen text, when longer than the box, ends in "…"
// and is shown whole in the tooltip, instead of being cut without a sign.
#pragma once

#include <QComboBox>

namespace qdb {

class ElidingComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ElidingComboBox(QWidget* parent = nullptr);

    // Adds an item whose whole text is also its tooltip in the open list.
    void addNamedItem(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int fieldWidth() const;
    void updateToolTip();
};

} // namespace qdb
