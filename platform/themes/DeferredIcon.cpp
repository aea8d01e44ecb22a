/*
 * Wraps a factory as a QIcon whose engine builds the real icon on first use and forwards every
 * query to it. Each clone holds the same Shared block, so the icon is built once, and the factory
 * is dropped after its call. isNull can be answered from a given hint without building the icon.
 */
#include "platform/themes/DeferredIcon.h"

#include <QIconEngine>
#include <QPainter>

#include <memory>

namespace plat {

namespace {

class DeferredIconEngine final : public QIconEngine {
public:
    // The made icon is shared by the engine's copies (a QIcon copied before its first use).
    struct Shared {
        std::function<QIcon()> make;
        QIcon icon;
        bool made = false;
        std::optional<bool> knownNull;
    };
    explicit DeferredIconEngine(std::shared_ptr<Shared> Data) : m_data(std::move(Data)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    // Before the icon is made, a given KnownNull answers. Without that hint, or once the icon is
    // made, the real icon's answer is used, and asking for it makes the icon.
    bool isNull() override { return !m_data->made && m_data->knownNull ? *m_data->knownNull : icon().isNull(); }
    QString key() const override { return QStringLiteral("PivoraDeferredIcon"); }
    // The clone shares m_data, so a copy made before first use and the original see the same icon.
    QIconEngine* clone() const override { return new DeferredIconEngine(m_data); }

private:
    const QIcon& icon()
    {
        if (!m_data->made) {
            // made is set before make is called, so a re-entrant query during make returns the
            // still-empty icon instead of calling make again.
            m_data->made = true;
            m_data->icon = m_data->make();
            m_data->make = nullptr;
        }
        return m_data->icon;
    }

    std::shared_ptr<Shared> m_data;
};

} // namespace

QIcon deferredIcon(std::function<QIcon()> Make, std::optional<bool> KnownNull)
{
    auto data = std::make_shared<DeferredIconEngine::Shared>();
    data->make = std::move(Make);
    data->knownNull = KnownNull;
    return QIcon(new DeferredIconEngine(std::move(data)));
}

} // namespace plat
