#pragma once

// The main window's placement rule, in twips. Pure arithmetic: the window applies the result.
struct TwipRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const TwipRect&) const = default;
};

struct MainLayout {
    TwipRect CoolBar1{0, 0, 9615, 795};
    TwipRect Picture2{30, 30, 9495, 735};
    TwipRect Toolbar1{360, 0, 5535, 690};
    TwipRect Picture1{0, 720, 1935, 4575};
    TwipRect Text2{-360, 120, 1815, 310};
    TwipRect Command2{1440, 120, 345, 310};
    TwipRect TV{0, 600, 1920, 3135};
    TwipRect Command3{-120, 3840, 615, 255};
    TwipRect Command4{600, 3840, 735, 255};
    TwipRect Command1{1440, 3840, 735, 255};
    TwipRect Text1{-240, 4080, 1935, 405};
    TwipRect Picture5{7920, 1200, 60, 6210};
    TwipRect Picture3{2880, 1200, 4815, 4455};
    TwipRect LV{600, 240, 2850, 1560};
    TwipRect Image2{1080, 1920, 25560, 13560};
    TwipRect StatusBar1{0, 6510, 9960, 375};
    bool operator==(const MainLayout&) const = default;
};

// The designer's inner size of the main window.
constexpr int kDesignWidth = 9960;
constexpr int kDesignHeight = 6885;

// Places the controls for an inner size of width × height twips. A size that would come out
// negative is not applied: that control keeps its previous size, and the other steps still run.
void applyResizeRule(MainLayout& layout, int width, int height);
