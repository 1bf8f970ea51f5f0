#include "Views/Popup/MiniatureStackPresenter.h"

#include "Services/Popup/MiniatureMotion.h"
#include "Views/Popup/PopupMiniatureWindow.h"

#include "AppCore/MiniatureRestIndicator.h"
#include "AppCore/MiniatureTiming.h"

#include <QPointer>

#include <utility>

using Moment = MiniatureMotion::VolumeMoment;

MiniatureStackPresenter::MiniatureStackPresenter(std::function<Environment()> environment, Platform platform,
                                                 Cards cards, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_platform(std::move(platform))
    , m_cards(std::move(cards))
    , m_stack(PopupAnchor::Horizontal::trailing, Rect(), 0, miniWidth, columnGap)
{
}

MiniatureStackPresenter::~MiniatureStackPresenter()
{
    m_armTimer.reset();
    m_tickTimer.reset();
    for (const auto& [id, card] : entries()) {
        if (m_platform.animator)
            m_platform.animator->stop(*card->window);
        card->indicator->close();
    }
}

// --- Interface to the controller ---

void MiniatureStackPresenter::add(const QUuid& id, PopupWindow* window, Size fullSize, bool slidesInAtOnce)
{
    if (window)
        add(id, std::make_shared<PopupMiniatureWindow>(window), fullSize, slidesInAtOnce);
}

void MiniatureStackPresenter::add(const QUuid& id, std::shared_ptr<MiniatureWindow> window, Size fullSize,
                                  bool slidesInAtOnce)
{
    Card* card = m_cards ? m_cards(id) : nullptr;
    if (!window || card == nullptr || m_stack.contains(id))
        return;
    const Environment env = m_environment();
    syncEnvironment(env, true);

    *card = Card();
    card->window = std::move(window);
    card->indicator = m_platform.makeIndicator(env.side);
    MiniatureWindow& win = *card->window;
    MiniatureIndicator& panel = *card->indicator;

    win.setZoomReferenceWidth(fullSize.width);
    if (win.isMiniature())
        win.setVolume(env.volume, MiniatureMotion::volumeRampFor(Moment::added, reduceMotion()));

    QPointer<MiniatureStackPresenter> self(this);
    MiniatureWindow::Hooks hooks;
    hooks.onHoverChange = [self, id](bool inside) {
        if (MiniatureStackPresenter* presenter = self.data())
            presenter->hoverChanged(id, inside);
    };
    hooks.compactClickCloses = [self, id] {
        const MiniatureStackPresenter* presenter = self.data();
        if (!presenter)
            return true;
        const auto phase = presenter->m_stack.phase(id);
        return !phase || *phase == MiniaturePhase::mini || *phase == MiniaturePhase::armed;
    };
    hooks.closeInterceptor = [self, id] {
        MiniatureStackPresenter* presenter = self.data();
        return presenter && presenter->beginLeave(id);
    };
    win.installHooks(std::move(hooks));

    // From here on the miniature is in the column.
    Frames changes = m_stack.append(id, fullSize);
    std::optional<Rect> frame;
    if (changes.contains(id))
        frame = changes.take(id);
    else
        frame = m_stack.frame(id);
    if (!frame)
        return;

    win.setFrame(*frame);
    panel.setFrame(MiniatureMotion::panelFrame(*frame));
    card->isWaitingForPicture = true;
    card->isSlidingIn = true;
    win.prepareSlide(env.side, env.screenFrame, true);
    win.setIgnoresMouseEvents(true);
    win.orderFront();
    panel.orderFront();

    if (slidesInAtOnce) {
        slideIn(id);
    } else {
        win.whenPictureShown(MiniatureMotion::pictureWait, [self, id] {
            if (MiniatureStackPresenter* presenter = self.data())
                presenter->slideIn(id);
        });
    }
    apply(changes, false);
    startTicking();
    tick();
}

bool MiniatureStackPresenter::contains(const QUuid& id) const
{
    return m_stack.contains(id);
}

void MiniatureStackPresenter::remove(const QUuid& id)
{
    if (!m_stack.contains(id))
        return;
    if (Card* removed = entry(id)) {
        // The card stays with its owner; only what it runs ends here.
        removed->window->clearHooks();
        if (m_platform.animator)
            m_platform.animator->stop(*removed->window);
        removed->indicator->close();
    }
    cancelArmTimer(id);
    if (m_stack.expandedID() == id)
        m_hoverGuard = MiniatureHoverGuard();
    apply(m_stack.remove(id), false);
    if (m_stack.isEmpty())
        stopTicking();
}

void MiniatureStackPresenter::relayout()
{
    if (m_stack.isEmpty())
        return;
    const Environment env = m_environment();
    if (env.fullSize) {
        for (const auto& [id, card] : entries()) {
            if (const auto size = env.fullSize(id))
                m_stack.setFullSize(*size, id);
        }
    }
    syncEnvironment(env, false);
}

void MiniatureStackPresenter::applyVolume()
{
    const double volume = m_environment().volume;
    const auto expanded = m_stack.expandedID();
    for (const auto& [id, card] : entries()) {
        if (id != expanded)
            setMiniatureVolume(*card, volume, MiniatureMotion::volumeRampFor(Moment::settingChanged, reduceMotion()));
    }
}

// --- Queries ---

std::optional<QUuid> MiniatureStackPresenter::armedTimerID() const
{
    return m_armTimer ? m_armID : std::nullopt;
}

bool MiniatureStackPresenter::isAnimating(const QUuid& id) const
{
    const Card* card = entry(id);
    return card != nullptr && card->isAnimating;
}

bool MiniatureStackPresenter::isSlidingIn(const QUuid& id) const
{
    const Card* card = entry(id);
    return card != nullptr && card->isSlidingIn;
}

bool MiniatureStackPresenter::isWaitingForPicture(const QUuid& id) const
{
    const Card* card = entry(id);
    return card != nullptr && card->isWaitingForPicture;
}

int MiniatureStackPresenter::animationToken(const QUuid& id) const
{
    const Card* card = entry(id);
    return card != nullptr ? card->animationToken : -1;
}

MiniatureIndicator* MiniatureStackPresenter::indicator(const QUuid& id) const
{
    const Card* card = entry(id);
    return card != nullptr ? card->indicator.get() : nullptr;
}

MiniatureStackPresenter::Card* MiniatureStackPresenter::entry(const QUuid& id) const
{
    if (!m_cards || !m_stack.contains(id))
        return nullptr;
    Card* card = m_cards(id);
    // A card that was never filled in belongs to no miniature here.
    return card != nullptr && card->window ? card : nullptr;
}

QList<std::pair<QUuid, MiniatureStackPresenter::Card*>> MiniatureStackPresenter::entries() const
{
    QList<std::pair<QUuid, Card*>> result;
    for (const Stack::Item& item : m_stack.items()) {
        if (Card* card = entry(item.id))
            result.append({item.id, card});
    }
    return result;
}

Date MiniatureStackPresenter::now() const
{
    return m_platform.clock ? m_platform.clock() : Date::now();
}

Point MiniatureStackPresenter::pointer() const
{
    return m_platform.pointer ? m_platform.pointer() : Point{};
}

bool MiniatureStackPresenter::reduceMotion() const
{
    return m_platform.reduceMotion && m_platform.reduceMotion();
}

bool MiniatureStackPresenter::pointerInside(const Rect& frame, double slack) const
{
    const Point p = pointer();
    return MiniatureMotion::contains(frame.insetBy(-slack, -slack), p.x, p.y);
}

// --- Hover ---

void MiniatureStackPresenter::syncEnvironment(const Environment& env, bool instant)
{
    const bool sideChanged = env.side != m_stack.side();
    if (sideChanged) {
        for (const auto& [id, card] : entries()) {
            card->indicator->setSide(env.side);
            card->indicator->layoutLayers();
        }
    }
    apply(m_stack.update(env.side, env.visible, env.margin), instant || sideChanged);
}

void MiniatureStackPresenter::hoverChanged(const QUuid& id, bool inside)
{
    const auto phase = m_stack.phase(id);
    Card* e = entry(id);
    if (!phase || !e)
        return;
    if (inside) {
        if (*phase == MiniaturePhase::mini)
            beginHover(id);
        else if (*phase == MiniaturePhase::expanded)
            m_hoverGuard.pointerEntered();
        return;
    }
    if (pointerInside(e->window->frame()))
        return;
    if (*phase == MiniaturePhase::armed) {
        endHover(id);
    } else if (*phase == MiniaturePhase::expanded) {
        if (m_hoverGuard.pointerExited(now(), e->window->isHeldOpen()) == MiniatureHoverGuard::Action::collapse)
            collapse(id);
    }
}

void MiniatureStackPresenter::beginHover(const QUuid& id)
{
    if (!entry(id) || m_stack.phase(id) != MiniaturePhase::mini)
        return;
    if (const auto armed = m_stack.armedID(); armed && *armed != id)
        endHover(*armed);
    const bool moved = freezeMoves();
    Card* e = entry(id);
    if (!e)
        return;
    const bool reallyOver = !moved || pointerInside(e->window->frame(), MiniatureMotion::pointerSlack);
    if (reallyOver && m_stack.arm(id)) {
        e->window->setAutoClosePaused(true);
        e->indicator->startHoverBar();
        cancelArmTimer(std::nullopt);
        QPointer<MiniatureStackPresenter> self(this);
        m_armID = id;
        m_armTimer = m_platform.timers->hold(MiniatureTiming::hover, false, [self, id] {
            if (MiniatureStackPresenter* presenter = self.data())
                presenter->expand(id);
        });
        apply(m_stack.relayout(false), false);
        tick();
        return;
    }
    apply(m_stack.relayout(false), false);
}

void MiniatureStackPresenter::endHover(const QUuid& id)
{
    cancelArmTimer(id);
    Card* e = entry(id);
    if (!e)
        return;
    e->indicator->stopHoverBar(true);
    e->window->setAutoClosePaused(false);
    apply(m_stack.disarm(id), false);
}

void MiniatureStackPresenter::cancelArmTimer(const std::optional<QUuid>& id)
{
    if (m_armTimer && (!id || id == m_armID)) {
        m_armTimer.reset();
        m_armID.reset();
    }
}

void MiniatureStackPresenter::expand(const QUuid& id)
{
    if (m_armTimer && m_armID == id) {
        // The one-shot timer has fired; dropping its handle is safe here
        // because the timers run the handler from a copy.
        m_armTimer.reset();
        m_armID.reset();
    }
    Card* e = entry(id);
    if (!e || m_stack.phase(id) != MiniaturePhase::armed)
        return;
    e->indicator->stopHoverBar(false);
    const auto previous = m_stack.expandedID();
    const auto before = m_stack.frame(id);
    m_hoverGuard = MiniatureHoverGuard();
    Frames changes = m_stack.expand(id);
    const Date at = now();
    if (changes.contains(id) && before && changes.value(id).maxY() != before->maxY())
        m_hoverGuard.noteLayoutMove(at, MiniatureTiming::move);
    if (previous && *previous != id) {
        if (Card* other = entry(*previous)) {
            other->window->setCompact(true, false);
            other->window->setAutoClosePaused(false);
            setMiniatureVolume(*other, m_environment().volume,
                               MiniatureMotion::volumeRampFor(Moment::expandedBefore, reduceMotion()));
        }
    }
    e = entry(id);
    setMiniatureVolume(*e, 1.0, MiniatureMotion::volumeRampFor(Moment::expanding, reduceMotion()));
    std::optional<Rect> frame;
    if (changes.contains(id))
        frame = changes.take(id);
    apply(changes, false);
    if (!frame) {
        growthFinished(id);
        return;
    }
    QPointer<MiniatureStackPresenter> self(this);
    animate(id, *frame, MiniatureMotion::move(), false, [self, id](bool) {
        if (MiniatureStackPresenter* presenter = self.data())
            presenter->growthFinished(id);
    });
}

void MiniatureStackPresenter::growthFinished(const QUuid& id)
{
    Card* e = entry(id);
    if (e && m_stack.phase(id) == MiniaturePhase::expanded && m_stack.growingID() == id) {
        e->window->setCompact(false, true);
        const Frames changes = m_stack.finishGrowing(id);
        apply(changes, false);
        if (!changes.contains(id))
            settle(id);
        return;
    }
    apply(m_stack.finishGrowing(id), false);
}

void MiniatureStackPresenter::collapse(const QUuid& id)
{
    Card* e = entry(id);
    if (!e || m_stack.phase(id) != MiniaturePhase::expanded)
        return;
    m_hoverGuard = MiniatureHoverGuard();
    e->window->setCompact(true, false);
    e->window->setAutoClosePaused(false);
    setMiniatureVolume(*e, m_environment().volume, MiniatureMotion::volumeRampFor(Moment::collapsing, reduceMotion()));
    apply(m_stack.collapse(id), false);
}

void MiniatureStackPresenter::settle(const QUuid& id)
{
    Card* e = entry(id);
    if (!e || m_stack.expandedID() != id || m_stack.growingID() == id)
        return;
    m_hoverGuard.frameSettled(pointerInside(e->window->frame()), now());
}

bool MiniatureStackPresenter::beginLeave(const QUuid& id)
{
    Card* e = entry(id);
    if (!e)
        return false;
    cancelArmTimer(id);
    if (m_stack.expandedID() == id)
        m_hoverGuard = MiniatureHoverGuard();
    e->indicator->stopHoverBar(false);
    e->indicator->showRest(MiniatureRestIndicator::neutral());
    const bool accepted = m_stack.beginLeaving(id);
    if (accepted && !reduceMotion() && !e->isWaitingForPicture) {
        slideOut(id);
        return true;
    }
    // May report the close and so remove the entry at once.
    const std::shared_ptr<MiniatureWindow> window = e->window;
    window->finishClose();
    return true;
}

// --- Motion ---

void MiniatureStackPresenter::setMiniatureVolume(Card& entry, double volume, double ramp)
{
    if (entry.window->isMiniature())
        entry.window->setVolume(volume, ramp);
}

void MiniatureStackPresenter::apply(const Frames& frames, bool instant)
{
    for (auto it = frames.cbegin(); it != frames.cend(); ++it) {
        const QUuid id = it.key();
        Card* e = entry(id);
        if (!e || e->isSlidingIn || m_stack.phase(id) == MiniaturePhase::leaving)
            continue;
        const bool wasExpanded = m_stack.expandedID() == id;
        if (wasExpanded)
            m_hoverGuard.noteLayoutMove(now(), MiniatureTiming::move);
        QPointer<MiniatureStackPresenter> self(this);
        placeAt(id, it.value(), MiniatureMotion::move(), instant, [self, id, wasExpanded](bool latest) {
            MiniatureStackPresenter* presenter = self.data();
            if (presenter && latest && wasExpanded)
                presenter->settle(id);
        });
    }
}

void MiniatureStackPresenter::animate(const QUuid& id, const Rect& target, const QEasingCurve& curve, bool instant,
                                      std::function<void(bool)> completion)
{
    if (!entry(id)) {
        if (completion)
            completion(false);
        return;
    }
    placeAt(id, target, curve, instant, std::move(completion));
}

void MiniatureStackPresenter::placeAt(const QUuid& id, const Rect& target, const QEasingCurve& curve, bool instant,
                                      std::function<void(bool)> completion)
{
    Card* e = entry(id);
    const Rect panel = MiniatureMotion::panelFrame(target);
    if (MiniatureMotion::animatesPlacement(instant, reduceMotion(), e->window->isVisible(), e->window->frame(),
                                           target)) {
        const int token = e->animationToken + 1;
        e->animationToken = token;
        e->isAnimating = true;
        QPointer<MiniatureStackPresenter> self(this);
        m_platform.animator->animate(*e->window, *e->indicator, target, panel, MiniatureMotion::moveDuration, curve,
                                     [self, id, token, completion = std::move(completion)] {
                                         MiniatureStackPresenter* presenter = self.data();
                                         Card* current = presenter ? presenter->entry(id) : nullptr;
                                         const bool latest = current && current->animationToken == token;
                                         if (latest)
                                             current->isAnimating = false;
                                         if (completion)
                                             completion(latest);
                                     });
        return;
    }
    if (e->isAnimating)
        stopMove(id);
    e->animationToken += 1;
    e->isAnimating = false;
    e->window->setFrame(target);
    e->indicator->setFrame(panel);
    if (completion)
        completion(true);
}

void MiniatureStackPresenter::stopMove(const QUuid& id)
{
    Card* e = entry(id);
    if (!e)
        return;
    e->animationToken += 1;
    e->isAnimating = false;
    m_platform.animator->stop(*e->window);
}

bool MiniatureStackPresenter::freezeMoves()
{
    Frames frozen;
    for (const auto& [id, card] : entries()) {
        if (!card->isAnimating)
            continue;
        const auto phase = m_stack.phase(id);
        if (!phase || *phase == MiniaturePhase::leaving || m_stack.growingID() == id)
            continue;
        frozen.insert(id, card->window->frame());
    }
    for (auto it = frozen.cbegin(); it != frozen.cend(); ++it)
        stopMove(it.key());
    if (frozen.isEmpty())
        return false;
    m_stack.freeze(frozen);
    if (const auto expanded = m_stack.expandedID(); expanded && frozen.contains(*expanded))
        settle(*expanded);
    return true;
}

void MiniatureStackPresenter::slideIn(const QUuid& id)
{
    Card* e = entry(id);
    const auto phase = m_stack.phase(id);
    if (!e || !phase || *phase == MiniaturePhase::leaving || !e->isWaitingForPicture)
        return;
    e->isWaitingForPicture = false;
    e->window->startAutoCloseClock();
    QPointer<MiniatureStackPresenter> self(this);
    e->window->slideCard(true, MiniatureMotion::slideIn(), !reduceMotion(), [self, id] {
        MiniatureStackPresenter* presenter = self.data();
        Card* current = presenter ? presenter->entry(id) : nullptr;
        if (!current)
            return;
        current->isSlidingIn = false;
        current->window->setIgnoresMouseEvents(false);
        const auto frame = presenter->m_stack.frame(id);
        if (frame && *frame != current->window->frame()) {
            Frames moved;
            moved.insert(id, *frame);
            presenter->apply(moved, false);
        }
    });
}

void MiniatureStackPresenter::slideOut(const QUuid& id)
{
    Card* e = entry(id);
    if (!e)
        return;
    if (e->isAnimating)
        stopMove(id);
    e->window->prepareSlide(m_stack.side(), m_environment().screenFrame, false);
    QPointer<MiniatureStackPresenter> self(this);
    e->window->slideCard(false, MiniatureMotion::slideOut(), true, [self, id] {
        // The window adapter runs this only while the window exists.
        MiniatureStackPresenter* presenter = self.data();
        if (Card* current = presenter ? presenter->entry(id) : nullptr) {
            const std::shared_ptr<MiniatureWindow> window = current->window;
            window->finishClose();
        }
    });
}

void MiniatureStackPresenter::startTicking()
{
    if (m_tickTimer)
        return;
    QPointer<MiniatureStackPresenter> self(this);
    m_tickTimer = m_platform.timers->hold(MiniatureMotion::tickInterval, true, [self] {
        if (MiniatureStackPresenter* presenter = self.data())
            presenter->tick();
    });
}

void MiniatureStackPresenter::stopTicking()
{
    m_tickTimer.reset();
    cancelArmTimer(std::nullopt);
    m_hoverGuard = MiniatureHoverGuard();
}

void MiniatureStackPresenter::tick()
{
    const Date at = now();
    for (const auto& [id, card] : entries()) {
        const auto phase = m_stack.phase(id);
        if (!phase || *phase == MiniaturePhase::leaving)
            continue;
        MiniatureRestIndicator state = MiniatureRestIndicator::neutral();
        if (!card->isSlidingIn) {
            const auto clock = card->window->clock();
            const double remaining = clock ? clock->remaining(at) : 0.0;
            const double total = clock ? clock->total() : 0.0;
            state = MiniatureRestIndicator::state(remaining, total, *phase);
        }
        card->indicator->showRest(state);
    }
    if (const auto armed = m_stack.armedID()) {
        if (Card* e = entry(*armed); e && !pointerInside(e->window->frame()))
            endHover(*armed);
    }
    if (const auto expanded = m_stack.expandedID(); expanded && expanded != m_stack.growingID()) {
        if (Card* e = entry(*expanded)) {
            if (m_hoverGuard.shouldCollapse(at, pointerInside(e->window->frame()), e->window->isHeldOpen()))
                collapse(*expanded);
        }
    }
}
