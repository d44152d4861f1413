// The online tank chooser's mark on the tank it has stored: of the tank buttons under this
// object (the buttons bound to TankSelecterNet.SelectTank), the one whose number is the
// stored "Tank" takes the chosen colour, the garage's select green, and `Mark`, a panel a
// little larger, sits behind it as its frame. Follows the stored number whenever it
// changes, by a tap or otherwise; with no tank of that number, nothing is marked.
#pragma once
#include <optional>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/ui/widgets.h"

class TankChoiceMark : public Component {
public:
    Ref<UiRect> Mark;     // drawn before the buttons, so behind them; takes no touches
    Color chosen_color{0.184f, 0.561f, 0.275f, 1};
    float border = 6;     // reference pixels of the frame shown around the button (0 to 20)

    void on_start() override;
    void on_update() override;

private:
    struct TankButton {
        Ref<Button> button;
        int tank = 0;
        Color own;  // its colour when not chosen
    };
    std::vector<TankButton> buttons_;
    std::optional<int> shown_;
    void show(int tank);
};
