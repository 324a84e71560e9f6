# pqueue: a binary heap of numbers in an array (items at 1 to n, the size
# kept by the caller), run as an event queue: the earliest time is popped and
# a later one pushed in its place, then the queue is drained. Every pop is
# checked to come in order.
use strict;
use warnings;

# x = x * 171 mod 30269
my $seed = 1;

sub draw {
    my ($n) = @_;
    $seed = ($seed * 171) % 30269;
    return $seed % $n;
}

# adds $v to the heap of $n items; returns the new size
sub push_item {
    my ($h, $n, $v) = @_;
    $n = $n + 1;
    my $i = $n;
    my $parent = int($i / 2);
    while ($i > 1 && $h->[$parent] > $v) {
        $h->[$i] = $h->[$parent];
        $i = $parent;
        $parent = int($i / 2);
    }
    $h->[$i] = $v;
    return $n;
}

# removes the smallest item of the heap of $n items and returns it; the
# caller's size goes down by one
sub pop_item {
    my ($h, $n) = @_;
    my $top = $h->[1];
    my $v = $h->[$n];
    $n = $n - 1;
    my $i = 1;
    my $child = 2;
    while ($child <= $n) {
        $child = $child + 1 if $child < $n && $h->[$child + 1] < $h->[$child];
        if ($h->[$child] < $v) {
            $h->[$i] = $h->[$child];
            $i = $child;
            $child = $i + $i;
        } else {
            $child = $n + 1;
        }
    }
    $h->[$i] = $v;
    return $top;
}

sub main {
    my ($size, $steps) = @_;
    my @h = (0) x ($size + 1);
    my $n = 0;
    my $i = 0;
    while ($i < $size) {
        $n = push_item(\@h, $n, draw(30000));
        $i = $i + 1;
    }
    my ($last, $late, $total, $pops) = (0, 0, 0, 0);
    $i = 0;
    while ($i < $steps) {
        my $t = pop_item(\@h, $n);
        $n = $n - 1;
        $late = $late + 1 if $t < $last;
        $last = $t;
        $total = $total + $t;
        $total = $total - 1000000 if $total >= 1000000;
        $pops = $pops + 1;
        $n = push_item(\@h, $n, $t + draw(1000) + 1);
        $i = $i + 1;
    }
    my $clock = $last;
    while ($n > 0) {
        my $t = pop_item(\@h, $n);
        $n = $n - 1;
        $late = $late + 1 if $t < $last;
        $last = $t;
        $total = $total + $t;
        $total = $total - 1000000 if $total >= 1000000;
        $pops = $pops + 1;
    }
    print "clock = $clock\n";
    print "pops = $pops\n";
    print "out of order = $late\n";
    print "last = $last\n";
    print "total = $total\n";
}

main(20000, 500000);
