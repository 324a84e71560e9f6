// methods: method calls on objects whose classes form a chain
// (Square -> Rect -> Shape; native reference). A class is a record of
// function pointers filled from its parent's, the dispatch a compiler would build.
#include <cstdio>

struct Shape;

struct ShapeClass {
    int (*area)(const Shape *);
    int (*scaled)(const Shape *, int);
    void (*grow)(Shape *, int);
};

struct Shape {
    const ShapeClass *cls;
    int w, h;
};

static int shape_scaled(const Shape *self, int k)
{
    return self->cls->area(self) * k;
}

static void shape_grow(Shape *self, int d)
{
    self->w = self->w + d;
    if (self->w > 50)
        self->w = self->w - 50;
}

static int rect_area(const Shape *self)
{
    return self->w * self->h;
}

static int square_area(const Shape *self)
{
    return self->w * self->w;
}

static const ShapeClass RECT = {rect_area, shape_scaled, shape_grow};
static const ShapeClass SQUARE = {square_area, shape_scaled, shape_grow};

static int run(int n)
{
    Shape shapes[20];
    for (int i = 0; i < 20; i += 2) {
        shapes[i] = Shape{&RECT, i + 1, 3};
        shapes[i + 1] = Shape{&SQUARE, i + 2, i + 2};
    }
    int total = 0;
    for (int k = 0; k < n; k++) {
        for (int j = 0; j < 20; j++) {
            Shape *s = &shapes[j];
            s->cls->grow(s, 1);
            total = total + s->cls->area(s) + s->cls->scaled(s, j + 2);
            if (total >= 1000000)
                total = total - 1000000;
        }
    }
    return total;
}

int main()
{
    std::printf("total = %d\n", run(36007));
    return 0;
}
