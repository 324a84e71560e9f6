# methods: method calls on objects whose classes form a chain
# (Square -> Rect -> Shape); most calls resolve in a parent class
use strict;
use warnings;

package Shape;

sub scaled {
    my ($self, $k) = @_;
    return $self->area() * $k;
}

sub grow {
    my ($self, $d) = @_;
    $self->{w} = $self->{w} + $d;
    $self->{w} = $self->{w} - 50 if $self->{w} > 50;
}

package Rect;
our @ISA = ('Shape');

sub new {
    my ($class, $w, $h) = @_;
    return bless { w => $w, h => $h }, $class;
}

sub area {
    my ($self) = @_;
    return $self->{w} * $self->{h};
}

package Square;
our @ISA = ('Rect');

sub new {
    my ($class, $s) = @_;
    return bless { w => $s, h => $s }, $class;
}

sub area {
    my ($self) = @_;
    return $self->{w} * $self->{w};
}

package main;

sub run {
    my ($n) = @_;
    my @shapes;
    my $i = 0;
    while ($i < 20) {
        $shapes[$i] = Rect->new($i + 1, 3);
        $shapes[$i + 1] = Square->new($i + 2);
        $i = $i + 2;
    }
    my $total = 0;
    my $k = 0;
    while ($k < $n) {
        my $j = 0;
        while ($j < 20) {
            my $s = $shapes[$j];
            $s->grow(1);
            $total = $total + $s->area() + $s->scaled($j + 2);
            $total = $total - 1000000 if $total >= 1000000;
            $j = $j + 1;
        }
        $k = $k + 1;
    }
    return $total;
}

print "total = " . run(36007) . "\n";
