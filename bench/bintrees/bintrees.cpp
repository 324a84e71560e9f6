// bintrees: allocation and collection of many small tables (binary-trees;
// native reference with plain new and delete). An inner node holds its two
// children, a leaf has none, and the walk passes the depth down.
#include <cstdio>

struct Node {
    Node *left;
    Node *right;
};

static Node *make(int depth)
{
    if (depth == 0)
        return new Node{nullptr, nullptr};
    return new Node{make(depth - 1), make(depth - 1)};
}

static int check(const Node *tree, int depth)
{
    if (depth == 0)
        return 1;
    return 1 + check(tree->left, depth - 1) + check(tree->right, depth - 1);
}

static void release(Node *tree)
{
    if (tree->left) {
        release(tree->left);
        release(tree->right);
    }
    delete tree;
}

static int check_and_release(Node *tree, int depth)
{
    int c = check(tree, depth);
    release(tree);
    return c;
}

static void run(int maxdepth)
{
    int mindepth = 4;
    int stretch = maxdepth + 1;
    std::printf("stretch tree of depth %d check: %d\n", stretch,
                check_and_release(make(stretch), stretch));
    Node *longlived = make(maxdepth);
    for (int depth = mindepth; depth <= maxdepth; depth += 2) {
        int iterations = 1 << (maxdepth - depth + mindepth);
        int total = 0;
        for (int i = 0; i < iterations; i++)
            total = total + check_and_release(make(depth), depth);
        std::printf("%d trees of depth %d check: %d\n", iterations, depth, total);
    }
    std::printf("long lived tree of depth %d check: %d\n", maxdepth,
                check_and_release(longlived, maxdepth));
}

int main()
{
    run(13);
    return 0;
}
