// inherit: method calls on short-lived objects of a class hierarchy four
// levels deep (Part, Box, Crate, Pallet, and Bag beside Crate under Box;
// native reference with virtual functions): a call resolves one to four
// levels up, and the class default that the object lacks (bonus) is a
// virtual function of its class.
#include <cstdio>
#include <vector>

struct Part {
    int size, qty;
    Part(int s, int q) : size(s), qty(q) {}
    virtual ~Part() {}
    virtual int bonus() const { return 0; }
    int price() const { return base() * qty + extra(); }
    virtual int base() const { return size + bonus(); }
    virtual int extra() const { return 0; }
    void grow()
    {
        qty = qty + 1;
        if (qty > 9)
            qty = 1;
    }
};

struct Box : Part {
    using Part::Part;
    int extra() const override { return qty; }
};

struct Crate : Box {
    using Box::Box;
    int bonus() const override { return 2; }
};

struct Pallet : Crate {
    using Crate::Crate;
    int extra() const override { return qty + qty; }
};

struct Bag : Box {
    using Box::Box;
    int base() const override { return size + size; }
};

static Part *make(int c, int size, int qty)
{
    switch (c) {
    case 0: return new Part(size, qty);
    case 1: return new Box(size, qty);
    case 2: return new Crate(size, qty);
    case 3: return new Pallet(size, qty);
    default: return new Bag(size, qty);
    }
}

static int run(int rounds, int count, int steps)
{
    int total = 0;
    int c = 0, q = 1;
    for (int r = 0; r < rounds; r++) {
        std::vector<Part *> objects(count);
        for (int i = 0; i < count; i++) {
            objects[i] = make(c, i + 1 + r, q);
            c = c + 1;
            if (c > 4)
                c = 0;
            q = q + 1;
            if (q > 7)
                q = 1;
        }
        for (int s = 0; s < steps; s++) {
            for (int i = 0; i < count; i++) {
                Part *o = objects[i];
                o->grow();
                total = total + o->price();
                if (total >= 1000000)
                    total = total - 1000000;
            }
        }
        for (Part *o : objects)
            delete o;
    }
    return total;
}

int main()
{
    std::printf("total = %d\n", run(4000, 40, 10));
    return 0;
}
