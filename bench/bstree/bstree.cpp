// bstree: unbalanced binary search trees of small records (a key and two
// children, null when absent; native reference with plain new and delete).
// Each round inserts keys, looks them up (found and not found), walks the
// tree in order, and drops it.
#include <cstdio>

struct Node {
    int key;
    Node *left;
    Node *right;
};

// two generators, x = x * 171 mod 30269 and y = y * 172 mod 30307; a key is
// x * 500 + y mod 500
static int seedx = 1, seedy = 2;

static int draw_key()
{
    seedx = (seedx * 171) % 30269;
    seedy = (seedy * 172) % 30307;
    return seedx * 500 + seedy % 500;
}

// adds key below root unless it is there; true when it was added
static bool insert(Node *root, int key)
{
    Node *node = root;
    while (node) {
        int k = node->key;
        if (key < k) {
            if (!node->left) {
                node->left = new Node{key, nullptr, nullptr};
                return true;
            }
            node = node->left;
        } else if (key > k) {
            if (!node->right) {
                node->right = new Node{key, nullptr, nullptr};
                return true;
            }
            node = node->right;
        } else {
            return false;
        }
    }
    return false;
}

static bool find(const Node *root, int key)
{
    const Node *node = root;
    while (node) {
        int k = node->key;
        if (key == k)
            return true;
        node = key < k ? node->left : node->right;
    }
    return false;
}

static int nodes = 0, depths = 0, deepest = 0, disorder = 0, last = 0;

// in order: nodes, the sum of their depths, the greatest depth, and keys that
// come out of order
static void walk(const Node *node, int depth)
{
    if (node->left)
        walk(node->left, depth + 1);
    if (node->key < last)
        disorder = disorder + 1;
    last = node->key;
    nodes = nodes + 1;
    depths = depths + depth;
    if (depths >= 1000000)
        depths = depths - 1000000;
    if (depth > deepest)
        deepest = depth;
    if (node->right)
        walk(node->right, depth + 1);
}

static void release(Node *node)
{
    if (node->left)
        release(node->left);
    if (node->right)
        release(node->right);
    delete node;
}

int main()
{
    const int size = 20000, rounds = 13;
    int added = 0, found = 0;
    for (int r = 0; r < rounds; r++) {
        int startx = seedx, starty = seedy;
        Node *root = new Node{draw_key(), nullptr, nullptr};
        for (int i = 1; i < size; i++)
            if (insert(root, draw_key()))
                added = added + 1;
        // the same keys again, all found, then as many new ones, mostly not
        seedx = startx;
        seedy = starty;
        for (int i = 0; i < size + size; i++)
            if (find(root, draw_key()))
                found = found + 1;
        last = 0;
        walk(root, 0);
        release(root);
    }
    std::printf("added = %d\n", added);
    std::printf("found = %d\n", found);
    std::printf("nodes = %d\n", nodes);
    std::printf("depths = %d\n", depths);
    std::printf("deepest = %d\n", deepest);
    std::printf("out of order = %d\n", disorder);
    return 0;
}
