# bstree: unbalanced binary search trees of small hashes: a node is
# {key => k} until it gets a left or right child. Each round inserts keys,
# looks them up (found and not found), walks the tree in order, and drops it.
use strict;
use warnings;

# two generators, x = x * 171 mod 30269 and y = y * 172 mod 30307; a key is
# x * 500 + y mod 500
my ($seedx, $seedy) = (1, 2);

sub draw_key {
    $seedx = ($seedx * 171) % 30269;
    $seedy = ($seedy * 172) % 30307;
    return $seedx * 500 + $seedy % 500;
}

# adds $key below $root unless it is there; 1 when it was added
sub insert {
    my ($root, $key) = @_;
    my $node = $root;
    while ($node) {
        my $k = $node->{key};
        if ($key < $k) {
            my $child = $node->{left};
            if (!$child) {
                $node->{left} = {key => $key};
                return 1;
            }
            $node = $child;
        } elsif ($key > $k) {
            my $child = $node->{right};
            if (!$child) {
                $node->{right} = {key => $key};
                return 1;
            }
            $node = $child;
        } else {
            return 0;
        }
    }
}

sub find {
    my ($root, $key) = @_;
    my $node = $root;
    while ($node) {
        my $k = $node->{key};
        return 1 if $key == $k;
        if ($key < $k) { $node = $node->{left} } else { $node = $node->{right} }
    }
    return 0;
}

my ($nodes, $depths, $deepest, $disorder, $last) = (0, 0, 0, 0, 0);

# in order: nodes, the sum of their depths, the greatest depth, and keys that
# come out of order
sub walk {
    my ($node, $depth) = @_;
    walk($node->{left}, $depth + 1) if $node->{left};
    $disorder = $disorder + 1 if $node->{key} < $last;
    $last = $node->{key};
    $nodes = $nodes + 1;
    $depths = $depths + $depth;
    $depths = $depths - 1000000 if $depths >= 1000000;
    $deepest = $depth if $depth > $deepest;
    walk($node->{right}, $depth + 1) if $node->{right};
}

sub main {
    my ($size, $rounds) = @_;
    my ($added, $found) = (0, 0);
    my $r = 0;
    while ($r < $rounds) {
        my ($startx, $starty) = ($seedx, $seedy);
        my $root = {key => draw_key()};
        my $i = 1;
        while ($i < $size) {
            $added = $added + 1 if insert($root, draw_key());
            $i = $i + 1;
        }
        # the same keys again, all found, then as many new ones, mostly not
        ($seedx, $seedy) = ($startx, $starty);
        $i = 0;
        while ($i < $size + $size) {
            $found = $found + 1 if find($root, draw_key());
            $i = $i + 1;
        }
        $last = 0;
        walk($root, 0);
        $r = $r + 1;
    }
    print "added = $added\n";
    print "found = $found\n";
    print "nodes = $nodes\n";
    print "depths = $depths\n";
    print "deepest = $deepest\n";
    print "out of order = $disorder\n";
}

main(20000, 13);
