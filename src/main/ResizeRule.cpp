#include "ResizeRule.h"

namespace {

// The toolkit refuses negative sizes; positions may be anything.
void setWidth(TwipRect& r, int width)
{
    if (width >= 0)
        r.width = width;
}

void setHeight(TwipRect& r, int height)
{
    if (height >= 0)
        r.height = height;
}

} // namespace

void applyResizeRule(MainLayout& l, int W, int H)
{
    const auto B = [&l] { return l.CoolBar1.height; };
    const auto S = [&l] { return l.StatusBar1.height; };

    // The bar and the toolbar span the window.
    setWidth(l.CoolBar1, W);
    setWidth(l.Picture2, l.CoolBar1.width);
    l.Toolbar1.top = 0;
    setHeight(l.Toolbar1, B());

    // Left pane, right pane and the divider between them fill the height below the bar.
    l.Picture1.top = B();
    l.Picture1.left = 0;
    setHeight(l.Picture1, H - B() - S());
    setWidth(l.Picture3, W - l.Picture1.width - l.Picture5.width);
    l.Picture3.top = B();
    l.Picture3.left = l.Picture1.width + l.Picture5.width;
    setHeight(l.Picture3, H - B() - S());
    l.Picture5.top = B();
    l.Picture5.left = l.Picture1.width;
    setHeight(l.Picture5, l.Picture1.height);
    setWidth(l.LV, l.Picture3.width);
    l.LV.top = 0;
    l.LV.left = 0;
    setHeight(l.LV, l.Picture3.height);

    // Left pane from the top: keyword box, tree, the three folder buttons, the input box.
    setWidth(l.TV, l.Picture1.width);
    l.TV.left = 0;
    l.TV.top = l.Text2.height;
    setHeight(l.TV, l.Picture1.height - l.Command3.height - l.Text1.height - l.Text2.height);
    setWidth(l.Command3, 625);
    l.Command3.top = l.TV.height + l.Text2.height;
    l.Command3.left = 0;
    setWidth(l.Command4, l.Command3.width);
    l.Command4.top = l.TV.height + l.Text2.height;
    l.Command4.left = l.Command3.width;
    setWidth(l.Command1, l.Command3.width);
    l.Command1.top = l.TV.height + l.Text2.height;
    l.Command1.left = 2 * l.Command3.width;
    l.Text1.top = l.Command3.height + l.TV.height + l.Text2.height;
    l.Text1.left = 0;

    setWidth(l.Image2, l.Picture3.width);
    l.Image2.top = 0;
    l.Image2.left = 0;
    setHeight(l.Image2, l.Picture3.height);

    // The search button overlaps the keyword box's right end by 32 twips.
    setWidth(l.Text2, l.Picture1.width - 375);
    l.Text2.top = 0;
    l.Text2.left = 0;
    l.Command2.top = 0;
    l.Command2.left = l.Text2.width - 32;

    // The status bar is aligned to the window's foot, as the toolkit does by itself.
    l.StatusBar1.left = 0;
    l.StatusBar1.top = H - S();
    setWidth(l.StatusBar1, W);
}
